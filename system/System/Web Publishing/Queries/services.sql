SELECT Services.Service
FROM PropertyServices
INNER JOIN Services ON Services.ServiceID = PropertyServices.ServiceID
WHERE PropertyServices.PropertyID = :PropertyID
ORDER BY Services.Service
